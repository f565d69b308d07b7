def main():
    s = 0
    for r in range(800):
        for i in range(250):
            for j in range(100):
                k = 0
                while k < 16:
                    s = (s * 3 + (i ^ j ^ k)) & 0xFFFFFFFF
                    k = k + 1
    print(s - 0x100000000 if s & 0x80000000 else s)


main()
