// Checks a run of the bracket scene against the recorded baseline. Run it from this folder:
//
//   kova-script --scene bracket.obj --junit results.xml check.js
//
// Each test prints "ok - ..." or "not ok - ...: what differs"; the exit status is 1 when any
// fails, and results.xml holds the same results for the CI server.

// The renderer counts of the first frame, as record-baseline.js printed them: new, deleted and
// unchanged bodies, faces, edges and vertices.
var firstFrame = [3, 20, 42, 28, 0, 0, 0, 0, 0, 0, 0, 0];
var pinId = 3;

test("scene graph matches the baseline", function () {
    Debug.GetSceneGraphReport("scene-graph-latest.xml");
    // Fails with the first differing node and its element ids when they do not match.
    Debug.CompareSceneGraphReport("baseline/scene-graph.xml", "scene-graph-latest.xml");
});

test("the first frame draws every entity as new", function () {
    Debug.SetRendererReportMode(true);
    Debug.ClearRenderReport();
    Viewer.Display();
    Debug.CheckRendererReport.apply(null, firstFrame);
});

test("a second frame draws everything unchanged", function () {
    Viewer.Display();
    Debug.CheckRendererReport.apply(null, [0, 0, 0, 0, 0, 0, 0, 0].concat(firstFrame.slice(0, 4)));
});

test("hiding the pin shows as deleted, the rest unchanged", function () {
    Viewer.SetBodyVisible(pinId, false);
    Viewer.Display();
    // The pin is 1 body of 8 faces, 18 edges and 12 vertices.
    Debug.CheckRendererReport(0, 0, 0, 0, 1, 8, 18, 12, 2, 12, 24, 16);
});
