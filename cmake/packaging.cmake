# Installation of the binary (and, later, the manual page and packaging).
install(TARGETS korvel RUNTIME DESTINATION bin)
