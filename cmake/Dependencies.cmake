find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
# Debian's JUCE decodes FLAC and Ogg-Vorbis with the system libraries.
pkg_check_modules(CALVETRA_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
find_package(Threads REQUIRED)

option(CALVETRA_BUILD_TESTS "Build the test suites" ON)
if(CALVETRA_BUILD_TESTS)
    find_package(GTest REQUIRED)
    enable_testing()
    include(GoogleTest)
endif()
find_package(benchmark QUIET)
