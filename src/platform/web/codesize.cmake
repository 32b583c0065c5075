# Writes the size of WASM in bytes to OUT (read by page.js for the loading bar).
file(SIZE ${WASM} size)
file(WRITE ${OUT} "${size}\n")
