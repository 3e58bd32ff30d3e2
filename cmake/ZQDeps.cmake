# Debian packages the components link. Each becomes an imported target:
#   zq::gtk2  zq::elf  zq::dwarf  zq::ftdi  zq::usb  Threads::Threads
#   Boost::thread  Boost::system  Boost::filesystem  Boost::headers
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread system filesystem)

pkg_check_modules(ZQ_GTK2 REQUIRED IMPORTED_TARGET gtk+-2.0)
add_library(zq::gtk2 ALIAS PkgConfig::ZQ_GTK2)

pkg_check_modules(ZQ_ELF REQUIRED IMPORTED_TARGET libelf)
add_library(zq::elf ALIAS PkgConfig::ZQ_ELF)

pkg_check_modules(ZQ_USB REQUIRED IMPORTED_TARGET libusb-1.0)
add_library(zq::usb ALIAS PkgConfig::ZQ_USB)

# libdwarf: Debian ships the old interface with its header under libdwarf/.
find_path(ZQ_DWARF_INCLUDE libdwarf.h PATH_SUFFIXES libdwarf REQUIRED)
find_library(ZQ_DWARF_LIB dwarf REQUIRED)
add_library(zq::dwarf UNKNOWN IMPORTED)
set_target_properties(zq::dwarf PROPERTIES
  IMPORTED_LOCATION ${ZQ_DWARF_LIB}
  INTERFACE_INCLUDE_DIRECTORIES ${ZQ_DWARF_INCLUDE}
  INTERFACE_LINK_LIBRARIES zq::elf)

# libftdi1: the i386 development package cannot sit beside the amd64 one, so
# the i386 build takes the shared header and the i386 runtime library.
find_path(ZQ_FTDI_INCLUDE ftdi.h PATH_SUFFIXES libftdi1 REQUIRED)
find_library(ZQ_FTDI_LIB NAMES ftdi1 libftdi1.so.2 REQUIRED)
add_library(zq::ftdi UNKNOWN IMPORTED)
set_target_properties(zq::ftdi PROPERTIES
  IMPORTED_LOCATION ${ZQ_FTDI_LIB}
  INTERFACE_INCLUDE_DIRECTORIES ${ZQ_FTDI_INCLUDE}
  INTERFACE_LINK_LIBRARIES zq::usb)
