# Copies the prepared data/ next to the Windows build. The sounds, pictures and
# font are made by the Linux build's `assets` target, which `make windows` runs first.
if(NOT EXISTS ${SOURCE}/fonts/arial.ttf)
    message(FATAL_ERROR "${SOURCE} is not prepared (no fonts/arial.ttf): run `make windows`, "
        "which builds the Linux `assets` target before this build.")
endif()
file(REMOVE_RECURSE ${DESTINATION})
file(COPY ${SOURCE}/ DESTINATION ${DESTINATION} PATTERN log.txt EXCLUDE)
