# The player on the session bus as a desktop media player (media keys, the panel, playerctl).
find_package(Qt6 REQUIRED COMPONENTS DBus)
add_library(zevdesktop STATIC
  desktop/mpris_service.cpp
  desktop/mpris_root.cpp
  desktop/mpris_player.cpp)
target_link_libraries(zevdesktop PUBLIC zevcore Qt6::DBus)
target_compile_options(zevdesktop PRIVATE -Wall -Wextra)
