.pragma library

// A local path as a file URL whose every component is percent-encoded, so that a folder named
// with "#", "?", "%" or spaces survives the trip through QUrl. A text that already is a URL
// stays as it is.
function fileUrl(path) {
    if (path.indexOf("file:") === 0)
        return path
    var parts = path.split("/")
    for (var i = 0; i < parts.length; ++i)
        parts[i] = encodeURIComponent(parts[i])
    return "file://" + (path.charAt(0) === "/" ? "" : "/") + parts.join("/")
}
