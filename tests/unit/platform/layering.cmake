cmake_minimum_required(VERSION 3.25)
# Fails when a room reaches into one it must not know:
#  presentation/ must not reach data/ or the database gateway,
#  platform/ must not reach app/,
#  domain/ and data/ must not name Gui or Widgets headers,
#  engine/ must not reach the host that embeds it,
#  core/ must not reach a feature (features stand on core, not the reverse),
#  components/, shared/ and utils/ must not reach a feature either,
#  domain/ must not reach a feature's data/, application/ or presentation/,
#  data/ and application/ must not reach presentation/,
#  host/ and plugins/ must not reach app/ (the app talks to them over channels),
#  and the feature folders form a one-way stack: no circle of includes between them.
set(widget_headers "<(QWidget|QLabel|QPushButton|QPainter|QPixmap|QApplication|QMainWindow|QDialog|QLineEdit|QTextEdit|QVBoxLayout|QHBoxLayout|QGuiApplication|QWindow|QScreen|QFont|QColor|QIcon|QMenu|QAction)>|<Qt(Widgets|Gui)")
set(rules
    "/presentation/|/data/|database_service|\"platform/sqlite/|presentation reaches data"
    "^platform/|\"app/|platform reaches app"
    "/domain/|${widget_headers}|domain names a Gui or Widgets header"
    "/data/|${widget_headers}|data names a Gui or Widgets header"
    "^engine/|\"host/|engine reaches host"
    "^app/core/|\"app/features/|core reaches a feature"
    "^app/components/|\"app/features/|components reach a feature"
    "^app/shared/|\"app/features/|shared reaches a feature"
    "^app/utils/|\"app/features/|utils reach a feature"
    "/domain/|\"app/features/[a-z0-9_]+/(data|application|presentation)/|domain reaches an outer layer"
    "/data/|\"app/features/[a-z0-9_]+/presentation/|data reaches presentation"
    "/application/|\"app/features/[a-z0-9_]+/presentation/|application reaches presentation"
    "^host/|\"app/|host reaches app"
    "^plugins/|\"app/|plugins reach app")

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/app/*.h ${ROOT}/app/*.cpp ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp
    ${ROOT}/engine/*.h ${ROOT}/engine/*.cpp ${ROOT}/host/*.h ${ROOT}/host/*.cpp ${ROOT}/plugins/*.h ${ROOT}/plugins/*.cpp)
set(failures "")
foreach(rel IN LISTS files)
    file(STRINGS ${ROOT}/${rel} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(rule IN LISTS rules)
        string(REPLACE "|" ";" parts "${rule}")
        list(GET parts 0 where)
        list(POP_BACK parts why)
        list(REMOVE_AT parts 0)
        list(JOIN parts "|" pattern)
        if(NOT rel MATCHES "${where}")
            continue()
        endif()
        foreach(line IN LISTS includes)
            if(line MATCHES "${pattern}")
                string(APPEND failures "\n${rel}: ${line} (${why})")
            endif()
        endforeach()
    endforeach()
endforeach()

# Feature edges "from>to", each with the first include that makes it.
set(feature_edges "")
foreach(rel IN LISTS files)
    if(NOT rel MATCHES "^app/features/([a-z0-9_]+)/")
        continue()
    endif()
    set(from ${CMAKE_MATCH_1})
    file(STRINGS ${ROOT}/${rel} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"app/features/")
    foreach(line IN LISTS includes)
        string(REGEX MATCH "\"app/features/([a-z0-9_]+)/" _ "${line}")
        set(to ${CMAKE_MATCH_1})
        if(to STREQUAL from OR "${from}>${to}" IN_LIST feature_edges)
            continue()
        endif()
        list(APPEND feature_edges "${from}>${to}")
        string(STRIP "${line}" line)
        set("edge_${from}__${to}" "${rel}: ${line}")
    endforeach()
endforeach()

# Peel off the features that reach no feature left; what stays lies on a circle.
set(left "")
foreach(edge IN LISTS feature_edges)
    string(REPLACE ">" ";" ends "${edge}")
    list(APPEND left ${ends})
endforeach()
list(REMOVE_DUPLICATES left)
set(peeled TRUE)
while(peeled)
    set(peeled FALSE)
    foreach(feature IN LISTS left)
        set(reaches FALSE)
        foreach(other IN LISTS left)
            if("${feature}>${other}" IN_LIST feature_edges)
                set(reaches TRUE)
                break()
            endif()
        endforeach()
        if(NOT reaches)
            list(REMOVE_ITEM left ${feature})
            set(peeled TRUE)
        endif()
    endforeach()
endwhile()
if(left)
    # Walk from one of them until a feature repeats; the walk from that
    # feature on is the circle, named by one include per step.
    list(GET left 0 at)
    set(path ${at})
    while(TRUE)
        # A loop variable does not outlive its loop.
        foreach(candidate IN LISTS left)
            if("${at}>${candidate}" IN_LIST feature_edges)
                set(next ${candidate})
                break()
            endif()
        endforeach()
        list(APPEND path ${next})
        list(FIND path ${next} first)
        list(LENGTH path steps)
        math(EXPR last "${steps} - 1")
        if(first LESS last)
            break()
        endif()
        set(at ${next})
    endwhile()
    string(APPEND failures "\nthe feature folders include each other in a circle:")
    math(EXPR stop "${last} - 1")
    foreach(i RANGE ${first} ${stop})
        math(EXPR j "${i} + 1")
        list(GET path ${i} a)
        list(GET path ${j} b)
        string(APPEND failures "\n  ${a} -> ${b}: ${edge_${a}__${b}}")
    endforeach()
endif()

if(failures)
    message(FATAL_ERROR "layering violations:${failures}")
endif()
list(LENGTH files count)
message(STATUS "layering: ${count} files checked")
