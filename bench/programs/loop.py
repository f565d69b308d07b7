def main():
    s = 0
    for i in range(250000000):
        s = ((s + (i ^ (s >> 3))) + 0x80000000 & 0xFFFFFFFF) - 0x80000000
    print(s)


main()
