set(CALVETRA_WEBSITE "https://qvstudio.it")
set(CALVETRA_LV2_URI "https://qvstudio.it/plugins/qv-calvetra")

# Standalone: the delay as an application of its own (JUCE's audio device window
# around the same editor), for playing without a DAW. The sanitizer trees leave
# it out: ALSA and JACK, opened at run time, keep allocations that LeakSanitizer
# reports from code it can no longer name, so there is nothing precise to suppress.
set(CALVETRA_FORMATS VST3 LV2)
if(NOT CALVETRA_SANITIZE)
    list(APPEND CALVETRA_FORMATS Standalone)
endif()

juce_add_plugin(Calvetra
    PRODUCT_NAME "QV-Calvetra"
    VERSION 1.0.3
    COMPANY_NAME "QV Studio"
    COMPANY_WEBSITE "${CALVETRA_WEBSITE}"
    COMPANY_EMAIL "plugins@qvstudio.it"
    PLUGIN_MANUFACTURER_CODE Qvna
    PLUGIN_CODE Qvcv
    FORMATS ${CALVETRA_FORMATS}
    VST3_CATEGORIES Fx Delay
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    LV2URI "${CALVETRA_LV2_URI}")

file(GLOB CALVETRA_PRODUCT_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/source/processor/*.cpp
    ${CMAKE_SOURCE_DIR}/source/files/*.cpp
    ${CMAKE_SOURCE_DIR}/source/ir/*.cpp
    ${CMAKE_SOURCE_DIR}/source/presets/*.cpp
    ${CMAKE_SOURCE_DIR}/source/editor/*.cpp)
target_sources(Calvetra PRIVATE ${CALVETRA_PRODUCT_SOURCES})
calvetra_strict_sources(${CALVETRA_PRODUCT_SOURCES})
target_include_directories(Calvetra PRIVATE ${CMAKE_SOURCE_DIR}/source)

# The editor's logo, embedded as binary data.
if(EXISTS ${CMAKE_SOURCE_DIR}/resources/studio_logo.png)
    juce_add_binary_data(QVLogoData
        HEADER_NAME QVLogoData.h
        NAMESPACE QVLogoData
        SOURCES ${CMAKE_SOURCE_DIR}/resources/studio_logo.png)
    target_link_libraries(Calvetra PRIVATE QVLogoData)
    target_compile_definitions(Calvetra PRIVATE CALVETRA_HAS_LOGO=1)
endif()

# The factory sounds: sound files kept as text in resources/suoni, embedded whole.
file(GLOB CALVETRA_FACTORY_SOUNDS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/suoni/*.qvsuono)
if(CALVETRA_FACTORY_SOUNDS)
    juce_add_binary_data(QVSuoniData
        HEADER_NAME QVSuoniData.h
        NAMESPACE QVSuoniData
        SOURCES ${CALVETRA_FACTORY_SOUNDS})
    # JUCE's rule hangs on the list of file names only: a sound whose content
    # changes is embedded again too.
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_QVSuoniData/JuceLibraryCode/BinaryData1.cpp
        APPEND DEPENDS ${CALVETRA_FACTORY_SOUNDS})
    target_link_libraries(Calvetra PRIVATE QVSuoniData)
    target_compile_definitions(Calvetra PRIVATE CALVETRA_HAS_FACTORY_SOUNDS=1)
endif()

# The standalone application is our own (settings beside the sounds, quits
# cleanly on SIGTERM, tells of a lost audio device and reopens it) around JUCE's
# standalone window.
if(TARGET Calvetra_Standalone)
    file(GLOB CALVETRA_STANDALONE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/source/standalone/*.cpp)
    target_sources(Calvetra_Standalone PRIVATE ${CALVETRA_STANDALONE_SOURCES})
    calvetra_strict_sources(${CALVETRA_STANDALONE_SOURCES})
    target_compile_definitions(Calvetra_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
endif()

# The standalone application plays through ALSA, and through JACK where its
# headers are present (JUCE opens libjack at run time, so nothing more is linked).
find_path(CALVETRA_JACK_INCLUDE_DIR jack/jack.h)
if(CALVETRA_JACK_INCLUDE_DIR)
    target_compile_definitions(Calvetra PUBLIC JUCE_JACK=1)
endif()

target_compile_definitions(Calvetra
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JucePlugin_LV2URI="${CALVETRA_LV2_URI}"
        kVstVersionString="VST 3.7.12")

# The convolver's FFTs (single precision), linked statically: the shipped bundles
# then need no FFTW on the user's machine, and with the archive's symbols kept
# inside the bundle our planner never meets another plug-in's copy of FFTW.
pkg_check_modules(CALVETRA_FFTW REQUIRED fftw3f)
find_library(CALVETRA_FFTW_ARCHIVE NAMES libfftw3f.a HINTS ${CALVETRA_FFTW_LIBRARY_DIRS} REQUIRED)
add_library(calvetra_fftw STATIC IMPORTED)
set_target_properties(calvetra_fftw PROPERTIES
    IMPORTED_LOCATION ${CALVETRA_FFTW_ARCHIVE}
    INTERFACE_INCLUDE_DIRECTORIES "${CALVETRA_FFTW_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES m)

target_link_libraries(Calvetra
    PRIVATE
        calvetra_engine
        calvetra_fftw
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_gui_basics
        PkgConfig::CALVETRA_CODECS
    PUBLIC
        juce::juce_recommended_config_flags)
# No link-time optimisation: every test executable links this code, and LTO links
# would dominate a two-core build; the engine's hot loop sits in one translation unit.

# In-process tests compile against the plug-in's own code and JUCE build, the way
# the format wrappers do: same include paths and definitions, no second JUCE compile.
add_library(calvetra_product INTERFACE)
target_link_libraries(calvetra_product INTERFACE Calvetra calvetra_engine PkgConfig::CALVETRA_CODECS Threads::Threads)
target_include_directories(calvetra_product INTERFACE $<TARGET_PROPERTY:Calvetra,INCLUDE_DIRECTORIES>)
target_compile_definitions(calvetra_product INTERFACE $<TARGET_PROPERTY:Calvetra,COMPILE_DEFINITIONS>)

# The LV2 description mended after JUCE writes it (see the script): choice labels
# on their index scale, the plug-in's class, its e-mail, the parameters' units.
# The bundle is relinked, and so described again, when the script changes.
add_custom_command(TARGET Calvetra_LV2 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTTL=$<TARGET_FILE_DIR:Calvetra_LV2>/dsp.ttl -P ${CMAKE_SOURCE_DIR}/cmake/Lv2ScalePoints.cmake
    VERBATIM)
set_property(TARGET Calvetra_LV2 APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/Lv2ScalePoints.cmake)

foreach(format IN ITEMS VST3 LV2)
    target_link_options(Calvetra_${format} PRIVATE -Wl,--exclude-libs,libfftw3f.a)
endforeach()
