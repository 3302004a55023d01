# The test programs VN_UNITY batches: those whose batches have been built (Release with -Werror, and ASan+UBSan)
# and whose cases pass. The lists below were found by parsing each whole folder as one translation unit, then by
# building the batches at -O3; a new test folder joins this list once its batches build and pass.
set(VN_UNITY_FOLDERS Application Base Corvel CorvelGeom DocumentModel Fabrication Geom Graphics GraphicsScene History
    Kernel LinuxHost Lumetra Online PacketFile Plans PlatformUI PropertyList Render RenderApp RenderEngine RenderGL
    Resources Support)

# Test files that compile alone when VN_UNITY is on. A test file whose helpers would clash with another file's in
# a batch (a redefinition, an ambiguous call, or -Wsubobject-linkage from a fixture in an anonymous namespace
# outside the main file) keeps its whole body in a namespace named after the file, with an anonymous namespace
# inside it (see tests/Kernel/CapsuleTest.cpp); a file stays alone only when its text changes the code around it.
# A new clash: the failing batch's error names the test file and line; wrap that file so. Never turn VN_UNITY off.
# PlanningAllocationTest.cpp and CompactEvaluatorTest.cpp replace the global operator new (inlined into a batch's
# other code, g++ reports -Wmismatched-new-delete); polygon_boolean_test.cpp defines
# BOOST_GEOMETRY_NO_ROBUSTNESS before its includes, which would reach the files after it.
# nonmanifold_mesh_test.cpp asks OpenMesh for colour properties: inlined into a batch's other code, g++ 12
# reports a false -Wmaybe-uninitialized inside OpenMesh's property vector.
set(VN_UNITY_ALONE_CorvelGeom nonmanifold_mesh_test.cpp polygon_boolean_test.cpp)
set(VN_UNITY_ALONE_History PlanningAllocationTest.cpp)
set(VN_UNITY_ALONE_Kernel CompactEvaluatorTest.cpp)
