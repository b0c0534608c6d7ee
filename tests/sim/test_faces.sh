#!/usr/bin/env bash
# The two faces of the simulator over one SAN: the probe run by the fcsim
# launcher (drop-in library) must list exactly the expected default SAN, and
# the same listing must come out of the system's FC-HBA wrapper with the
# vendor library named in a private /etc/hba.conf. A bad SAN file must give
# one clear message and a failed load.
#   test_faces.sh BIN_DIR TESTS_DIR VENDOR_LIB EXPECTED TMP_DIR
set -u
bin=$1 tests=$2 vendor=$3 expected=$4 tmp=$5
work=$(mktemp -d "$tmp/faces.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
check() { # message, then a command that must succeed
    local what=$1; shift
    if ! "$@"; then echo "FAIL: $what"; fail=1; fi
}

# 1. Drop-in face, default SAN, with a call log.
"$bin/fcsim" -l "$work/calls.log" "$tests/fcsim_probe" > "$work/dropin.out" 2> "$work/dropin.err"
check "probe under fcsim exits 0" test $? -eq 0
check "default SAN listing as expected" diff -u "$expected" "$work/dropin.out"
check "call log written" grep -q '^HBA_LoadLibrary san=default -> adapters=2 status=0 pid=' "$work/calls.log"
check "one line per call" test "$(grep -c '^HBA_GetAdapterName ' "$work/calls.log")" -eq 2

# 2. The printed default SAN is a file that loads to the same SAN; relative
#    paths work from another directory.
"$bin/fcsim" --default > "$work/default.json"
(cd "$work" && "$bin/fcsim" -f default.json -- "$tests/fcsim_probe") > "$work/file.out"
check "--default file gives the same listing" diff -u "$expected" "$work/file.out"

# 3. A generated SAN: every target reachable and listed.
"$bin/fcsim" --generate adapters=1,ports=2,targets=3,luns=2,switches=2 > "$work/gen.json"
"$bin/fcsim" -f "$work/gen.json" "$tests/fcsim_probe" > "$work/gen.out"
check "generated SAN runs" test $? -eq 0
check "generated SAN lists 6 targets" test "$(grep -c '^    discovered ' "$work/gen.out")" -eq 6
check "generated SAN lists 12 LUNs" test "$(grep -c '^      lun ' "$work/gen.out")" -eq 12
check "generated SAN lists 4 switches" test "$(grep -c '^    switch ' "$work/gen.out")" -eq 4
check "bad generator size refused" bash -c "! '$bin/fcsim' --generate ports=x >/dev/null 2>&1"

# 4. A bad SAN file: one message naming the file and the place, failed load.
printf '{\n  "adapters": [\n    {"nmae": "x"}\n  ]\n}\n' > "$work/bad.json"
"$bin/fcsim" -f "$work/bad.json" "$tests/fcsim_probe" > "$work/bad.out" 2> "$work/bad.err"
check "bad SAN fails the load" test $? -eq 1
check "bad SAN message" grep -qx "fcsim: $work/bad.json: adapters\[0\]: unknown field \"nmae\"" "$work/bad.err"
printf '{"adapters": [\n' > "$work/broken.json"
"$bin/fcsim" -f "$work/broken.json" "$tests/fcsim_probe" > /dev/null 2> "$work/broken.err"
check "syntax error message" grep -q "^fcsim: $work/broken.json: line 2, column 1: syntax error" "$work/broken.err"
check "missing file refused by the launcher" bash -c "! '$bin/fcsim' -f '$work/none.json' true 2>/dev/null"

# 5. Exported names: the vendor library only registers, the drop-in only
#    has the library's functions; the launcher also finds an installed
#    layout (bin/ next to lib/quill/).
dropin=$(dirname "$(readlink -f "$bin/fcsim")")/../lib/fcsim/libHBAAPI.so.2
check "vendor library exports only the register functions" \
    test "$(nm -D --defined-only "$vendor" | awk '$2 ~ /[TW]/ {print $3}' | sort | tr '\n' ' ')" = "HBA_RegisterLibrary HBA_RegisterLibraryV2 "
check "drop-in exports only HBA_ names" \
    test -z "$(nm -D --defined-only "$dropin" | awk '$2 ~ /[TWDB]/ {print $3}' | grep -v '^HBA_')"
check "drop-in soname" bash -c "readelf -d '$dropin' | grep -q 'SONAME.*\[libHBAAPI.so.2\]'"
mkdir -p "$work/inst/bin" "$work/inst/lib/quill"
cp "$bin/fcsim" "$work/inst/bin/" && cp "$dropin" "$work/inst/lib/quill/"
"$work/inst/bin/fcsim" "$tests/fcsim_probe" > "$work/inst.out"
check "installed layout gives the same listing" diff -q "$expected" "$work/inst.out"

# 6. Vendor face through the system wrapper, in a private mount namespace.
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "SKIP: vendor face needs root and unshare -m"
    [ $fail -eq 0 ] && exit 77
    exit 1
fi
printf 'org.quill.fcsim\t%s\n' "$vendor" > "$work/hba.conf"
run_wrapped() { # SAN file or "", output file
    env -u LD_LIBRARY_PATH ${1:+FCSIM_SAN=$1} unshare -m sh -c \
        'mount --bind "$0" /etc/hba.conf && exec "$1"' "$work/hba.conf" "$tests/fcsim_probe" > "$2" 2> "$2.err"
}
run_wrapped "" "$work/vendor.out"
check "probe through the wrapper exits 0" test $? -eq 0
check "wrapper listing equals the drop-in listing" diff -u "$work/dropin.out" "$work/vendor.out"
run_wrapped "$work/gen.json" "$work/vendor-gen.out"
check "generated SAN through the wrapper" diff -u "$work/gen.out" "$work/vendor-gen.out"
# A vendor library without the per-port CT call: the wrapper answers
# NOT_SUPPORTED for it, and the scanners fall back to the handle-only call
# with the same report (each adapter of the default SAN has one fabric port).
run_tool() { # "" or 1 for FCSIM_NO_CT_V2, output file, tool and arguments (stdin passed on)
    local missing=$1 out=$2; shift 2
    env -u LD_LIBRARY_PATH FCSIM_NO_CT_V2=$missing FCSIM_LOG="$out.log" unshare -m sh -c \
        'mount --bind "$0" /etc/hba.conf && exec "$@"' "$work/hba.conf" "$@" > "$out" 2> "$out.err"
}
run_tool "" "$work/wrapped.a" "$bin/adapterscan" -b < /dev/null
for v in "" 1; do
    run_tool "$v" "$work/wrapped$v.t" "$bin/targetscan" -i -b < "$work/wrapped.a"
    check "targetscan through the wrapper (FCSIM_NO_CT_V2=$v) exits 0" test $? -eq 0
done
check "targetscan finds switches through the wrapper" grep -q '^s ' "$work/wrapped.t"
check "same lines without the V2 call" cmp -s "$work/wrapped.t" "$work/wrapped1.t"
check "same report without the V2 call" cmp -s "$work/wrapped.t.err" "$work/wrapped1.t.err"
check "V2 call used when present" grep -q '^HBA_SendCTPassThruV2 .*ct=0x8002 status=0 ' "$work/wrapped.t.log"
check "V2 call never reaches a library that lacks it" bash -c "! grep -q '^HBA_SendCTPassThruV2 ' '$work/wrapped1.t.log'"
check "handle-only call used instead" grep -q '^HBA_SendCTPassThru .*ct=0x8002 status=0 ' "$work/wrapped1.t.log"

run_wrapped "$work/bad.json" "$work/vendor-bad.out"
check "bad SAN fails the wrapper's load" test $? -eq 1
check "bad SAN message through the wrapper" grep -qx "fcsim: $work/bad.json: adapters\[0\]: unknown field \"nmae\"" "$work/vendor-bad.out.err"
exit $fail
