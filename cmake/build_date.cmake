# Writes the date and time of this build for the banner and --version; string(TIMESTAMP) takes
# SOURCE_DATE_EPOCH when it is set, so such builds are reproducible.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP stamp "%b %d %Y  %H:%M:%S" UTC)
else()
  string(TIMESTAMP stamp "%b %d %Y  %H:%M:%S")
endif()
file(WRITE "${OUT}" "#define VORNEX_BUILD_DATE \"${stamp}\"\n")
