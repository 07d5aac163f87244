# Run after the LV2 bundle's dsp.ttl is written:
#   cmake -DTTL=<bundle>/dsp.ttl -P Lv2ScalePoints.cmake
# Mends what JUCE 7.0.5 writes into the plug-in's description. Safe to run twice.
#
# Class: the plug-in is only an lv2:Plugin; hosts sort it among the delays when
# it is also an lv2:DelayPlugin. It is a doap:Project too, which its
# doap:maintainer and doap:release describe.
#
# (The choices' scale points, at their indices, and the properties' types come
# from the wrapper: cmake/framework-patches/lv2-typed-properties.patch.)
#
# Author e-mail: foaf:mbox is written as a relative IRI, which a host resolves
# to a file inside the bundle; it becomes a mailto: IRI.
#
# Units: the parameters whose plain values are in a unit LV2 names. The other
# float parameters carry normalised positions (TIME 0..1 stands for 20 ms to
# 3 s or a division, MIX 0..1 for 0 to 100 %), which no LV2 unit describes: a
# host would show "0.35 %" for 35 %.
cmake_minimum_required(VERSION 3.22)
if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "Lv2ScalePoints: no file ${TTL}")
endif()
file(READ "${TTL}" text)

set(out "")
set(rest "${text}")
while(NOT rest STREQUAL "")
    # One statement per blank-line separated block.
    string(FIND "${rest}" "\n\n" cut)
    if(cut EQUAL -1)
        set(block "${rest}")
        set(rest "")
    else()
        math(EXPR next "${cut} + 2")
        string(SUBSTRING "${rest}" 0 ${next} block)
        string(SUBSTRING "${rest}" ${next} -1 rest)
    endif()

    if(block MATCHES "^plug:(lowcut|hicut)\n" AND NOT block MATCHES "units:unit")
        string(REGEX REPLACE " \\.(\n*)$" " ;\n\tunits:unit units:hz .\\1" block "${block}")
    endif()

    string(APPEND out "${block}")
endwhile()

string(REGEX REPLACE "foaf:mbox <([^:>]*@[^>]*)>" "foaf:mbox <mailto:\\1>" out "${out}")
string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:Plugin , lv2:DelayPlugin , doap:Project ;" out "${out}")

if(NOT out STREQUAL text)
    file(WRITE "${TTL}" "${out}")
endif()
