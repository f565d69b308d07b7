def main():
    n = 44000
    a = [0] * n
    x = 123456789
    for i in range(n):
        x ^= (x * 8192) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x * 32) & 0xFFFFFFFF
        a[i] = (x - 0x100000000 if x & 0x80000000 else x) >> 8
    for i in range(1, n):
        v = a[i]
        j = i - 1
        while j >= 0:
            w = a[j]
            if w <= v:
                break
            a[j + 1] = w
            j -= 1
        a[j + 1] = v
    h = 0
    for i in range(n):
        h = (h * 31 + a[i]) & 0xFFFFFFFF
    print(h - 0x100000000 if h & 0x80000000 else h)


main()
