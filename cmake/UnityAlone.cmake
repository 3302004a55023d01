# The test programs VN_UNITY batches: those whose batches have been built (Release with -Werror, and ASan+UBSan)
# and whose cases pass. The lists below were found by parsing each whole folder as one translation unit, then by
# building the batches at -O3; a new test folder joins this list once its batches build and pass.
set(VN_UNITY_FOLDERS Application Base Corvel CorvelGeom DocumentModel Fabrication Geom Graphics GraphicsScene History
    Kernel LinuxHost Lumetra Online PacketFile Plans PlatformUI PropertyList Render RenderApp RenderEngine RenderGL
    Resources Support)

# Test files that compile alone when VN_UNITY is on: each defines, in its own anonymous namespace, a helper
# whose name another file of its folder uses too, or derives from such a type (-Wsubobject-linkage). The rest of
# a folder compiles cleanly as one translation unit, so any batching of it does.
# A new clash: the failing batch's error names the test file and line. List that file in its folder's set below
# (or rename the helper inside that file) and rebuild; never turn VN_UNITY off. Files clash by a redefinition or
# an ambiguous call, by a test fixture (or other base class) in an anonymous namespace (-Wsubobject-linkage: g++
# warns on each outside the main file), or by a warning that only the batch's inlining brings out.
# FabAssemblyStepsTest.cpp: inlined into a batch, g++ 12 at -O3 reports a false -Wstringop-overflow inside
# std::string.
set(VN_UNITY_ALONE_Application AnimationTest.cpp ApplicationFunctionsTest.cpp ApplicationTest.cpp BillboardTest.cpp
    CallStackTest.cpp CameraAnimationTest.cpp CameraClientTest.cpp CameraManipulatorTest.cpp ContextTest.cpp
    DispatcherTest.cpp DocumentTest.cpp DocumentViewTest.cpp FabAssemblyDrawTest.cpp FabAssemblyStepsTest.cpp
    FabMethodsTest.cpp FabSlicesDrawTest.cpp GraphicsPipelineTest.cpp HUDItemTest.cpp HUDManagerTest.cpp ParserTest.cpp
    PropertyScriptTest.cpp SelectionSetTest.cpp SnapClientTest.cpp SnapTest.cpp TaskProcessorTest.cpp
    TemporaryKeysTest.cpp ToolsTest.cpp UndoManagerTest.cpp)
set(VN_UNITY_ALONE_Base FileTest.cpp InitializerTest.cpp MemoryStreamTest.cpp MessageLogTest.cpp
    ReferenceTest.cpp StringTest.cpp TaskQueueTest.cpp TextConversionTest.cpp ThreadTest.cpp
    ThreadedAlgTest.cpp)
set(VN_UNITY_ALONE_Corvel spline_test.cpp)
# nonmanifold_mesh_test.cpp asks OpenMesh for colour properties: inlined into a batch's other code, g++ 12 at -O3
# reports a false -Wmaybe-uninitialized inside OpenMesh's property vector.
set(VN_UNITY_ALONE_CorvelGeom nonmanifold_mesh_test.cpp plotter_test.cpp polygon_boolean_test.cpp
    polygon_chain_test.cpp polygon_measure_test.cpp prepare_equality_test.cpp rebuild_equality_test.cpp remesh_test.cpp
    self_intersection_removal_test.cpp self_intersection_test.cpp slicer_marks_test.cpp slicer_notch_test.cpp
    slicer_parts_test.cpp slicer_slices_test.cpp slicer_split_test.cpp)
set(VN_UNITY_ALONE_DocumentModel MaterialPacketTest.cpp MeshPacketTest.cpp PacketTest.cpp
    ShadingUndoModelTest.cpp)
set(VN_UNITY_ALONE_Fabrication FabObjectsPacketTest.cpp FabObjectsTest.cpp FabUndoModelTest.cpp
    SliceParamsTest.cpp SliceSetTest.cpp)
set(VN_UNITY_ALONE_Geom EntityTest.cpp MeshTest.cpp NormalsTest.cpp STLTest.cpp)
set(VN_UNITY_ALONE_GraphicsScene DrawSystemTest.cpp ListWorldTest.cpp RenderTargetTest.cpp
    SceneShadersTest.cpp ShaderTest.cpp SliceShadersTest.cpp)
# PlanningAllocationTest.cpp replaces the global operator new; inlined into a batch's other code, g++ reports
# -Wmismatched-new-delete.
set(VN_UNITY_ALONE_History PlanningAllocationTest.cpp PlanningTest.cpp UpdateTest.cpp)
set(VN_UNITY_ALONE_Kernel CapsuleTest.cpp CompactClassesTest.cpp CompactEvaluatorTest.cpp
    CompactSplineTest.cpp CompactSurfaceTest.cpp ConicTest.cpp CurveTest.cpp ElevateSplitTest.cpp
    InterpSolverTest.cpp IntersectionResultTest.cpp JoinTest.cpp ListPointTest.cpp LookupTest.cpp
    LoopCrossingTest.cpp MeshTest.cpp NearestTest.cpp ParametricTest.cpp PlateTest.cpp PoolTest.cpp
    PrimitivesTest.cpp ProjectStartTest.cpp RegionFixturesTest.cpp RegionPartsTest.cpp
    RegionTriangulatorTest.cpp SampledBoundsTest.cpp SpanFormTest.cpp SplineEditTest.cpp SplineFitTest.cpp
    SplineGeometryTest.cpp SplineSamplingTest.cpp SplineTest.cpp StructuralAllocationTest.cpp
    SurfaceAnalyticTest.cpp SurfaceHolderTest.cpp SurfaceIsoTest.cpp SurfaceKnotRemovalTest.cpp
    SurfaceMethodsTest.cpp SurfaceOnMethodsTest.cpp SurfaceProjectionTest.cpp SurfaceTest.cpp
    TessellationMeshTest.cpp TriangularPatchTest.cpp TrimmedIsoTest.cpp TrimmingEdgeMethodsTest.cpp
    TrimmingEdgeOpsTest.cpp)
set(VN_UNITY_ALONE_LinuxHost FabDrawPictureTest.cpp HostTimersTest.cpp MergeTest.cpp NotificationBridgeTest.cpp)
# PacketFileContextTest.cpp: inlined into a batch, g++ 12 at -O3 reports a false -Wrestrict inside std::string.
set(VN_UNITY_ALONE_PacketFile PacketFileContextTest.cpp PacketFileFuzzTest.cpp TypedValuesTest.cpp)
set(VN_UNITY_ALONE_Lumetra CameraPathTest.cpp DropboxLinesTest.cpp InputTest.cpp LumetraTest.cpp OnlineOrderTest.cpp
    SnapMarksTest.cpp)
set(VN_UNITY_ALONE_Online CloudStorageClientTest.cpp DropboxScreenTest.cpp FacebookScreenTest.cpp FlickrScreenTest.cpp
    MarketplaceTest.cpp PhotoSharingClientTest.cpp ServerProgramTest.cpp SocialNetworkClientTest.cpp
    VideoSharingClientTest.cpp YouTubeScreenTest.cpp)
set(VN_UNITY_ALONE_Plans plans_test.cpp)
set(VN_UNITY_ALONE_PropertyList PropertyListTest.cpp)
set(VN_UNITY_ALONE_Render ImageTest.cpp)
set(VN_UNITY_ALONE_RenderEngine DeviceContextTest.cpp DrawCacheTest.cpp DrawObjectTest.cpp ShadedDrawTest.cpp
    StateMachineTest.cpp TextureTest.cpp VBOTest.cpp)
set(VN_UNITY_ALONE_RenderGL GLLayerTest.cpp)
set(VN_UNITY_ALONE_Resources ImageKeyTest.cpp LoaderTest.cpp LuaBindingTest.cpp PagingTest.cpp)
set(VN_UNITY_ALONE_Support CacheTest.cpp HistoryTest.cpp PhaseTimerTest.cpp PropertyAccessTest.cpp
    SavedStateTest.cpp TaskTest.cpp TransactionModelTest.cpp TransactionTest.cpp WorkedExampleTest.cpp)
