def main():
    n = 4000000
    p = [0] * n
    total = 0
    for r in range(12):
        for i in range(2, n):
            p[i] = 1
        i = 2
        while i * i < n:
            if p[i]:
                for j in range(i * i, n, i):
                    p[j] = 0
            i = i + 1
        count = 0
        for i in range(2, n):
            count += p[i]
        total += count + r
    print(total)


main()
