#!/bin/sh
# larchfield-report on a real tree agrees with find, row by row: the file count,
# the bytes / 1024 and the exact bytes of each subdirectory, and the totals.
# Usage: usr_agreement.sh REPORT_BINARY [TREE]
set -eu
report=$1
tree=${2:-/usr}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$report" --format csv "$tree" > "$tmp/report.csv"
find "$tree" -xdev ! -type d -printf '%s %P\n' > "$tmp/find.txt"

# Expected rows: name,KB,files,bytes, sorted by name like the report's default.
awk '{
    size = $1; sub(/^[0-9]+ /, ""); path = $0
    slash = index(path, "/")
    name = slash ? substr(path, 1, slash - 1) : " <..Parent..>"
    bytes[name] += size; files[name]++; total++; sumbytes += size
} END {
    for (n in bytes) { kb = int(bytes[n] / 1024); printf "%s,%d KB,%d,%.0f\n", n, kb, files[n], bytes[n]; sumkb += kb }
    printf "TOTAL,%d KB,%d,%.0f\n", sumkb, total, sumbytes
}' "$tmp/find.txt" | LC_ALL=C sort > "$tmp/expected.txt"

# Subdirectories holding no file are rows of 0 files in the report; find names none.
awk -F, 'NR == 2 { print "TOTAL," $2 "," $3 "," $4; next } NR > 2 && $3 != 0' "$tmp/report.csv" |
    LC_ALL=C sort > "$tmp/actual.txt"

if ! diff -u "$tmp/expected.txt" "$tmp/actual.txt"; then
    echo "larchfield-report disagrees with find on $tree" >&2
    exit 1
fi
echo "larchfield-report agrees with find on $tree: $(wc -l < "$tmp/actual.txt") rows"
