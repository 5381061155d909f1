// The regression test of the bracket scene: what the viewer draws, its scene graph and its
// renderer counts, each against a baseline recorded beside this script (check.js.snapshots/).
// Run it from this folder:
//
//   kova-script --scene bracket.obj check.js        # compare with the baselines
//   kova-script --scene bracket.obj -u check.js     # record them, or accept a change
//
// Each test prints "ok - check.js › ..." or "not ok - check.js:LINE › ...: what differs"; a
// mismatch keeps the expected, actual and diff files in kova-results/check.js/.

var pinId = 3;

test("the bracket looks as recorded", function () {
    snapshot.image("front");
});

test("the scene graph is as recorded", function () {
    // The whole report: every node with each of its attributes (names, visibility, colours, the
    // camera's position, the face and vertex counts), lights and view objects included. With
    // {as: "command"} only names, ids, types, colours and children would be compared, as
    // Debug.CompareSceneGraphReport does, and the lights and view objects left out.
    snapshot.sceneGraph("scene-graph");
});

test("the bodies are as recorded", function () {
    snapshot.value("bodies", Viewer.BodyIds());
});

test("the first frame draws every entity as new", function () {
    Debug.SetRendererReportMode(true);
    Debug.ClearRenderReport();
    Viewer.Display();
    snapshot.counts("first-frame");
});

test("hiding the pin shows as deleted, the rest unchanged", function () {
    Viewer.SetBodyVisible(pinId, false);
    // The image check draws the frame that the counts then describe.
    snapshot.image("pin-hidden");
    snapshot.counts("pin-hidden");
});
