# cmake -DROOT=<folder> -DTESTS=<list> -DFOLDERS=<list> -P MakeTestHomes.cmake: a fresh home
# per test, with its XDG and temporary folders; the runtime folder private, as its users expect.
file(REMOVE_RECURSE ${ROOT})
foreach(test IN LISTS TESTS)
  foreach(sub IN LISTS FOLDERS)
    file(MAKE_DIRECTORY ${ROOT}/${test}/${sub})
  endforeach()
  file(CHMOD ${ROOT}/${test}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()
