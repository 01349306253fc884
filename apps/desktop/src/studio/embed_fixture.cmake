# Writes the studio's sample transcript into a C++ source, byte for byte: its
# CR LF line ends belong to the sample, so no text conversion may touch it
# (a raw string literal would come out with LF only).
# Called with -DOUTPUT=<file.cpp> -DINPUT=<transcript_fixture.json>.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT}
  "// Generated from apps/desktop/src/studio/transcript_fixture.json; do not edit.\n"
  "#include \"studio/fixture.hpp\"\n\n"
  "namespace tavrins::studio {\nnamespace {\n"
  "constexpr char kFixture[] = {${bytes}};\n"
  "}  // namespace\n\n"
  "std::string_view embedded_transcript_fixture() { return {kFixture, sizeof kFixture}; }\n\n"
  "}  // namespace tavrins::studio\n")
