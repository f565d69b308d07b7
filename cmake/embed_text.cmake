# Writes the bytes of INPUT into OUTPUT as the C++ array NAME (zero-ended),
# so a program carries a text of the source tree without a copy of it:
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=kText -DNAMESPACE=ns -P embed_text.cmake
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp "// Made at build time from ${INPUT}.\nnamespace ${NAMESPACE} {\nextern const unsigned char ${NAME}[];\nconst unsigned char ${NAME}[] = {\n${bytes}0};\n}  // namespace ${NAMESPACE}\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
