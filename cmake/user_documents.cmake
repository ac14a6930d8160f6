# The user documents: every document in docs/ but the developers' ones, installed with the
# programs beside an index of them (README.md). Included by the build, or run as a script:
#   cmake -DOUT=FOLDER -P cmake/user_documents.cmake
# copies them and writes the index into FOLDER.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# The documents about building, testing and packaging the tool, not about using it.
set(msg2mbx_developer_documents benchmark.md development.md packaging.md testing.md)
# The order the index lists them in, from a first export to the details; any other comes after
# these, by name.
set(msg2mbx_user_document_order window.md importing.md command-line.md check.md mboxrd.md
    windows.md)
get_filename_component(msg2mbx_docs_dir "${CMAKE_CURRENT_LIST_DIR}/../docs" ABSOLUTE)

# Sets `documents` to the user documents' paths, in the index's order, and writes their index, a link to
# each by its title (the first line's heading), to `index`.
function(msg2mbx_user_documents index documents)
  set(docs "${msg2mbx_docs_dir}")
  if(CMAKE_SCRIPT_MODE_FILE)
    file(GLOB all RELATIVE "${docs}" "${docs}/*.md")
  else()
    # A document added later is picked up by the next build.
    file(GLOB all RELATIVE "${docs}" CONFIGURE_DEPENDS "${docs}/*.md")
  endif()
  list(SORT all)
  list(REMOVE_ITEM all README.md ${msg2mbx_developer_documents})
  set(ordered)
  foreach(name IN LISTS msg2mbx_user_document_order)
    if(name IN_LIST all)
      list(APPEND ordered ${name})
      list(REMOVE_ITEM all ${name})
    endif()
  endforeach()
  set(all ${ordered} ${all})
  set(text "# msg2mbx: the documents\n\n"
      "msg2mbx exports a mail reader's message store, a folder with one `.msg` file per message, "
      "into one `.mbx` mailbox that other mail programs import: with the window `msg2mbx` or the "
      "command line `msg2mbx-cli`. These documents tell how:\n\n")
  set(paths)
  foreach(name IN LISTS all)
    file(STRINGS "${docs}/${name}" title LIMIT_COUNT 1)
    string(REGEX REPLACE "^#+ *" "" title "${title}")
    string(APPEND text "- [${title}](${name})\n")
    list(APPEND paths "${docs}/${name}")
  endforeach()
  string(APPEND text "\nmsg2mbx is free software under the MIT licence.\n")
  file(WRITE "${index}" ${text})
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    # A title changed is in the next build's index.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${paths})
  endif()
  set(${documents} ${paths} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND OUT)
  file(MAKE_DIRECTORY "${OUT}")
  msg2mbx_user_documents("${OUT}/README.md" documents)
  file(COPY ${documents} DESTINATION "${OUT}")
endif()
