# Lists the fake kernel's FC and SCSI files (run inside fcsim --kernel): each
# attribute with its mode and cat -A (so a missing trailing newline shows;
# write-only files are empty), each SCSI device with its INQUIRY texts and nodes, the PCI functions and modules.
cd /sys/class
for d in fc_host/* fc_remote_ports/* scsi_host/*; do
  for f in $(ls $d) $(ls $d/statistics 2>/dev/null | sed 's|^|statistics/|'); do
    [ -f "$d/$f" ] || continue
    printf '%s/%s %s: ' "$d" "$f" "$(stat -c %a "$d/$f")"
    if [ -s "$d/$f" ]; then cat -A "$d/$f"; else echo '(empty)'; fi
  done
done
for d in scsi_device/*; do
  printf '%s: ' "$d"
  for f in type vendor model rev; do printf '%s|' "$(cat $d/device/$f)"; done
  printf 'block=%s tape=%s sg=%s pg80=%s pg83=%s\n' "$(ls $d/device/block 2>/dev/null)" "$(ls $d/device/scsi_tape 2>/dev/null | tr '\n' ' ')" \
    "$(ls $d/device/scsi_generic)" "$(test -f $d/device/vpd_pg80 && od -An -tx1 $d/device/vpd_pg80 | tr -d ' \n')" "$(wc -c < $d/device/vpd_pg83)"
done
for h in fc_host/*; do printf '%s -> %s\n' "$h" "$(readlink -f $h/device)"; done
for p in /sys/bus/pci/devices/0100:*; do printf '%s: %s %s %s %s\n' "$p" "$(cat $p/vendor)" "$(cat $p/device)" "$(cat $p/revision)" "$(basename $(readlink $p/driver))"; done
for m in lpfc qafc; do printf '%s: %s\n' $m "$(cat /sys/module/$m/version)"; done
ls /dev/bsg | tr '\n' ' '; echo
