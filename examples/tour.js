// A tour of the twelve Debug commands on the built-in demo scene, one line of output each.
//
//   scripts/run                       (builds, then runs this file in build/)
//   kova-script examples/tour.js      (writes tour-scene-graph.xml and tour.png here)

print("The demo scene has bodies " + Viewer.BodyIds().join(", ") + ".");

// The renderer report: switch it on, start from zero, draw a frame, read it.
print("Renderer report on: " + Debug.SetRendererReportMode(true));
print("Renderer report: " + Debug.ClearRenderReport());
Viewer.Display();
var counts = Debug.GetRendererReport();          // prints the report text itself
print("The same counters as numbers: " + counts.join(" "));

// A check that expects one body more than was drawn fails, and its message says why.
try {
    Debug.CheckRendererReport(counts[0] + 1, counts[1], counts[2], counts[3], counts[4], counts[5],
                              counts[6], counts[7], counts[8], counts[9], counts[10], counts[11]);
    print("The deliberate mismatch went unnoticed!");
} catch (error) {
    print("Deliberate mismatch caught: " + error.message.trim());
}

// Render times, one line per phase of the last frame.
Debug.SetRenderTimeReport(true);
Viewer.Display();
print("Render times of one frame (ms):\n" + Debug.GetRenderTimeReport().trim());

// The camera, checked where the viewer says it is, by name rather than by position.
var camera = Viewer.GetCamera();
print("Camera at " + camera.slice(0, 3).map(function (v) { return v.toFixed(2); }).join(", ") + ": " +
      Debug.CheckCameraPosition({positionX: camera[0], positionY: camera[1], positionZ: camera[2],
                                 targetX: camera[3], targetY: camera[4], targetZ: camera[5],
                                 upX: camera[6], upY: camera[7], upZ: camera[8]}));

// Speed: 120 frames while the camera turns five times around its target.
print("Frames per second: " + Debug.testRenderPerformance().toFixed(1));

print("Tree view on: " + Debug.SetEnableTreeView(false) + " (switched off)");
print("Face 1 of body 1 highlighted: " + Debug.HighlightEntity(1, 2, 1) + ", the viewer shows [" +
      Viewer.GetHighlight().join(", ") + "]");

// The scene graph, saved and compared with itself.
print(Debug.GetSceneGraphReport("tour-scene-graph.xml"));
print("The saved scene graph equals itself: " +
      Debug.CompareSceneGraphReport("tour-scene-graph.xml", "tour-scene-graph.xml"));

Viewer.Display();
Viewer.SaveImage("tour.png");
print("Saved the last frame as tour.png.");
