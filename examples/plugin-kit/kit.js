// The kit's command through kova-script, next to the Debug plug-in's commands.

test("Kit.DisplayFrames draws the frames it answers", function () {
    Debug.SetRendererReportMode(true);
    Debug.ClearRenderReport();
    if (Kit.DisplayFrames(1) !== 1)
        throw new Error("DisplayFrames(1) answered something else");
    // The demo scene's first frame: every body, face, edge and vertex new.
    var first = Debug.GetRendererReport();
    if (first[0] !== 3)
        throw new Error("expected 3 new bodies, got " + first[0]);
    Kit.DisplayFrames({count: 2});
    Debug.CheckRendererReport(0, 0, 0, 0, 0, 0, 0, 0, first[0], first[1], first[2], first[3]);
});

test("Kit.DisplayFrames refuses a negative count", function () {
    var message = "";
    try {
        Kit.DisplayFrames(-1);
    } catch (error) {
        message = error.message;
    }
    if (message !== "Kit.DisplayFrames: count must be 0 or more, got -1")
        throw new Error("unexpected message: " + message);
});
