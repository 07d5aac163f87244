# Run after the LV2 bundle's dsp.ttl is written:
#   cmake -DTTL=<bundle>/dsp.ttl -P Lv2ScalePoints.cmake
# Mends what JUCE 7.0.5 writes into the plug-in's description. Safe to run twice.
#
# Scale points: a choice parameter's are written as normalised values
# (0, 1/11, ... 1) while the parameter's range, and the values the plug-in
# takes, are the plain indices 0..11. A host would then offer labels that select
# the wrong machine. This puts each label k of such a parameter at index min + k.
# Switches (range 0..1) are already right and are left alone.
#
# Class: the plug-in is only an lv2:Plugin; hosts sort it among the delays when
# it is also an lv2:DelayPlugin.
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

    set(low "")
    set(high "")
    if(block MATCHES "lv2:scalePoint")
        if(block MATCHES "lv2:minimum (-?[0-9]+)[ \t]")
            set(low ${CMAKE_MATCH_1})
        endif()
        if(block MATCHES "lv2:maximum (-?[0-9]+)[ \t]")
            set(high ${CMAKE_MATCH_1})
        endif()
    endif()

    if(NOT low STREQUAL "" AND NOT high STREQUAL "")
        math(EXPR span "${high} - ${low}")
    else()
        set(span 0)
    endif()

    if(span GREATER 1)
        set(fixed "")
        set(b "${block}")
        set(k 0)
        while(TRUE)
            string(FIND "${b}" "rdf:value " at)
            if(at EQUAL -1)
                break()
            endif()
            math(EXPR numberStart "${at} + 10")
            string(SUBSTRING "${b}" 0 ${numberStart} head)
            string(SUBSTRING "${b}" ${numberStart} -1 tail)
            string(FIND "${tail}" " " numberEnd)
            string(SUBSTRING "${tail}" ${numberEnd} -1 tail)
            math(EXPR value "${low} + ${k}")
            string(APPEND fixed "${head}${value}")
            set(b "${tail}")
            math(EXPR k "${k} + 1")
        endwhile()
        string(APPEND fixed "${b}")
        # Only a full set of labels, one per index, is rewritten.
        math(EXPR expected "${span} + 1")
        if(k EQUAL expected)
            set(block "${fixed}")
        endif()
    endif()
    string(APPEND out "${block}")
endwhile()

string(REGEX REPLACE "foaf:mbox <([^:>]*@[^>]*)>" "foaf:mbox <mailto:\\1>" out "${out}")
string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:Plugin , lv2:DelayPlugin ;" out "${out}")

if(NOT out STREQUAL text)
    file(WRITE "${TTL}" "${out}")
endif()
