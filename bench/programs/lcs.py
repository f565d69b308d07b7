def main():
    n = 10000
    sa = [0] * n
    sb = [0] * n
    prev = [0] * (n + 1)
    cur = [0] * (n + 1)
    x = 7
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        sa[i] = (x >> 16) & 3
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        sb[i] = (x >> 16) & 3
    for i in range(n):
        c = sa[i]
        for j in range(n):
            if sb[j] == c:
                cur[j + 1] = prev[j] + 1
            else:
                u = prev[j + 1]
                l = cur[j]
                if u > l:
                    cur[j + 1] = u
                else:
                    cur[j + 1] = l
        prev, cur = cur, prev
    print(prev[n])


main()
