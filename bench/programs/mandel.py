def main():
    w, hgt, maxit = 1200, 800, 500
    total = 0
    for py in range(hgt):
        ci = py * 8192 // hgt - 4096
        for px in range(w):
            cr = px * 12288 // w - 8192
            zr = zi = it = 0
            while it < maxit:
                zr2 = zr * zr >> 12
                zi2 = zi * zi >> 12
                if zr2 + zi2 > 16384:
                    break
                zi = (zr * zi >> 11) + ci
                zr = zr2 - zi2 + cr
                it = it + 1
            total += it
    print(total)


main()
