# The standalone switch stays an object of its own in a unity build: the
# standalone executables compile it again with OLB_STANDALONE, and the linker
# must be able to leave the development copy in this library out.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/update/standalone.cpp
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
