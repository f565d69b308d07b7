# Python has no goto; the same jumps as loops.
def main():
    total = 0
    for r in range(16):
        for n in range(1, 110000):
            x = n
            steps = 0
            while x != 1:
                if x & 1:
                    x = x * 3 + 1
                else:
                    x = x >> 1
                steps = steps + 1
            total += steps + r
    print(total)


main()
