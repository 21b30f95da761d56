# Third-party libraries, all from Debian's packages (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(NETSNMP REQUIRED IMPORTED_TARGET netsnmp)
pkg_check_modules(LOG4CPLUS REQUIRED IMPORTED_TARGET log4cplus)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
find_package(CURL REQUIRED)
find_package(pugixml REQUIRED)

if(TALVEX_TESTS OR TALVEX_BENCH)
  # OpenSSL serves only as an independent reference in tests and benchmarks.
  find_package(OpenSSL REQUIRED)
endif()
if(TALVEX_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(TALVEX_BENCH)
  find_package(benchmark REQUIRED)
endif()
