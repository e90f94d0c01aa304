# Fails when a room reaches into one it must not know:
#  presentation/ must not reach data/ or the database gateway,
#  platform/ must not reach app/,
#  domain/ and data/ must not name Gui or Widgets headers,
#  engine/ must not reach the host that embeds it,
#  core/ must not reach a feature (features stand on core, not the reverse),
#  components/, shared/ and utils/ must not reach a feature either,
#  domain/ must not reach a feature's data/, application/ or presentation/,
#  data/ and application/ must not reach presentation/,
#  host/ and plugins/ must not reach app/ (the app talks to them over channels).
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

if(failures)
    message(FATAL_ERROR "layering violations:${failures}")
endif()
list(LENGTH files count)
message(STATUS "layering: ${count} files checked")
