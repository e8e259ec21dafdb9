#!/bin/sh
# The game library takes none of the C library's inexact maths functions (sine,
# arc tangent, exponentials, powers, ...): each platform rounds those its own
# way, and the game's state must come out the same bits everywhere. Exact ones
# (square root, floor, absolute value, maximum) may stay.
set -eu
inexact=$(nm -D --undefined-only "$1" | awk '{ print $NF }' | sed 's/@.*//' |
    grep -E '^(sin|cos|tan|sincos|asin|acos|atan|atan2|sinh|cosh|tanh|asinh|acosh|atanh|exp|exp2|exp10|expm1|log|log2|log10|log1p|pow|cbrt|hypot|erf|erfc|tgamma|lgamma)[fl]?$' || true)
if [ -n "$inexact" ]; then
    echo "$1 calls the C library's inexact maths functions:"
    echo "$inexact"
    exit 1
fi
echo "$1 calls none of the C library's inexact maths functions"
