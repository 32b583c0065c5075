# Run with cmake -P: the app's icons, cut from the title picture (the cottage in its
# garden) and rendered to PNG by rsvg-convert. Writes to OUT: icon-192.png and
# icon-512.png (a rounded card with the game's outline) and icon-maskable-192.png and
# icon-maskable-512.png (full bleed, the cottage inside the middle 80 %, which every
# mask shape keeps).
#   cmake -DTITLE=<title.svg> -DOUT=<dir> -DRSVG=<rsvg-convert> -P icons.cmake
file(READ ${TITLE} text)
# The picture's own content, without its outer <svg> element.
string(FIND "${text}" "<svg" open)
string(SUBSTRING "${text}" ${open} -1 text)
string(FIND "${text}" ">" close)
math(EXPR close "${close} + 1")
string(SUBSTRING "${text}" ${close} -1 text)
string(FIND "${text}" "</svg>" end REVERSE)
string(SUBSTRING "${text}" 0 ${end} body)

file(MAKE_DIRECTORY ${OUT})
set(head "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\"")
# A card: the cottage with the sun, inside a rounded square drawn with the game's
# outline (4 px at 720 wide, so 8 here).
file(WRITE ${OUT}/icon.svg "${head} viewBox=\"0 0 512 512\">
<defs><clipPath id=\"card\"><rect x=\"12\" y=\"12\" width=\"488\" height=\"488\" rx=\"96\"/></clipPath></defs>
<g clip-path=\"url(#card)\"><svg x=\"12\" y=\"12\" width=\"488\" height=\"488\" viewBox=\"316 404 404 404\">${body}</svg></g>
<rect x=\"12\" y=\"12\" width=\"488\" height=\"488\" rx=\"96\" fill=\"none\" stroke=\"#3b2f2f\" stroke-width=\"14\"/>
</svg>\n")
file(WRITE ${OUT}/icon-maskable.svg "${head} viewBox=\"220 350 500 500\">${body}</svg>\n")

foreach(size 192 512)
  execute_process(COMMAND ${RSVG} -w ${size} -h ${size} -o ${OUT}/icon-${size}.png ${OUT}/icon.svg RESULT_VARIABLE r1)
  execute_process(COMMAND ${RSVG} -w ${size} -h ${size} -b "#cfe2f3" -o ${OUT}/icon-maskable-${size}.png
                  ${OUT}/icon-maskable.svg RESULT_VARIABLE r2)
  if(NOT r1 EQUAL 0 OR NOT r2 EQUAL 0)
    message(FATAL_ERROR "rsvg-convert could not render the icons")
  endif()
endforeach()
file(REMOVE ${OUT}/icon.svg ${OUT}/icon-maskable.svg)
