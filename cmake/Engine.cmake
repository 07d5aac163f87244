# The DSP engine and the fixed tables: plain C++, no framework, so the engine
# can be tested and benchmarked on its own.
file(GLOB CALVETRA_ENGINE_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/source/engine/*.cpp
    ${CMAKE_SOURCE_DIR}/source/engine/machines/*.cpp
    ${CMAKE_SOURCE_DIR}/source/shared/*.cpp)
add_library(calvetra_engine STATIC ${CALVETRA_ENGINE_SOURCES})
target_include_directories(calvetra_engine PUBLIC ${CMAKE_SOURCE_DIR}/source)
calvetra_strict_target(calvetra_engine)
