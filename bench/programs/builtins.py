# The interpreter's built-ins as functions: the xorshift generator and the
# 64-bit product shifted right.
M = 0xFFFFFFFF
state = 0


def seed(s):
    global state
    state = (s ^ 0x92D68CA2) & M


def rnd(bound):
    global state
    s = state
    s ^= (s << 13) & M
    s ^= s >> 17
    s ^= (s << 5) & M
    state = s
    return s % bound


def mul64shr(a, b, sh):
    p = ((a * b) >> (sh & 63)) & M
    return p - 0x100000000 if p & 0x80000000 else p


def main():
    seed(12345)
    s = 1
    for i in range(100000000):
        r = rnd(1000)
        s = mul64shr(((s + r + 0x80000000) & M) - 0x80000000, 1103515245, 13) ^ i
    print(s)


main()
