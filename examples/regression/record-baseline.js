// Records what check.js compares against. Run it from this folder once, and again only when a
// change to the scene is meant to be kept:
//
//   kova-script --scene bracket.obj record-baseline.js
//
// It saves the scene graph as baseline/scene-graph.xml and prints the renderer counts of the
// first frame as the line to put into check.js.

print(Debug.GetSceneGraphReport("baseline/scene-graph.xml"));

Debug.SetRendererReportMode(true);
Debug.ClearRenderReport();
Viewer.Display();
var counts = Debug.GetRendererReport();
print("First-frame counts for check.js:");
print("var firstFrame = [" + counts.join(", ") + "];");
