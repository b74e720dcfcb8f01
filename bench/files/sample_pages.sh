# Sourced by the batch scripts: the same generated 300 dpi pages for each,
# so that their figures compare. sample_pages QXIMG DIR COUNT writes
# DIR/page1.png .. DIR/pageCOUNT.png, skewed by -3.00 to +2.99 degrees.
sample_pages() {
  local qx=$1 dir=$2 count=$3 i
  mkdir -p "$dir"
  for i in $(seq 1 "$count"); do
    "$qx" sample page "$dir/page$i.png" --angle $(( (i * 37) % 600 - 300 )) --seed "$i" >/dev/null
  done
}
