#!/usr/bin/env python3
# Writes blowfish_tables.cpp: the initial Blowfish tables are the first 1042
# 32-bit words of the hexadecimal fraction of pi.
# Hexadecimal digits of pi's fraction, from Machin's formula in integers.
import os


def arctan_inv(x, one):
    total = term = one // x
    x2 = x * x
    n = 1
    sign = -1
    while term:
        term //= x2
        total += sign * (term // (2 * n + 1))
        sign = -sign
        n += 1
    return total

words = 18 + 4 * 256
bits = words * 32 + 128
one = 1 << bits
pi = 4 * (4 * arctan_inv(5, one) - arctan_inv(239, one))
frac = pi - (3 << bits)
vals = []
for i in range(words):
    shift = bits - 32 * (i + 1)
    vals.append((frac >> shift) & 0xFFFFFFFF)

out = ["// Initial Blowfish tables: the hexadecimal digits of pi's fraction, in order",
       "// (P-array first, then the four S-boxes). Generated from pi itself.",
       "#include \"blowfish_tables.h\"", "", "namespace crashkit::detail {", ""]
def block(name, vs):
    out.append("const uint32_t %s[%d] = {" % (name, len(vs)))
    for i in range(0, len(vs), 6):
        out.append("    " + " ".join("0x%08x," % v for v in vs[i:i+6]))
    out.append("};")
    out.append("")
block("kBlowfishInitialP", vals[:18])
out.append("const uint32_t kBlowfishInitialS[4][256] = {")
for b in range(4):
    vs = vals[18 + 256*b: 18 + 256*(b+1)]
    out.append("    {")
    for i in range(0, 256, 6):
        out.append("        " + " ".join("0x%08x," % v for v in vs[i:i+6]))
    out.append("    },")
out.append("};")
out.append("")
out.append("}  // namespace crashkit::detail")
open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "blowfish_tables.cpp"), "w").write("\n".join(out) + "\n")
