/*
 * Builds the options for running Windows PowerShell as a helper that finds the interface elements
 * under a point. The helper's script is embedded here and passed whole on the command line, so no
 * script file is needed. Once started, it answers requests line by line until its input closes.
 */
#include "screenshot/windows_uia_probe.h"

#include <QDir>

namespace lintor {

namespace {

// Each input line is JSON with id, hwnd, x and y; each answer is one JSON line with the same id
// and rects as x, y, width, height, outermost first. The search starts at the window and steps
// into the smallest child holding the point, up to 24 levels and 250 children per level. The 250
// ms limit is tested between calls, so one slow call can overrun it. An error gives an empty list,
// with id 0 if the request could not be read. Text added inside the literal becomes part of the
// script.
const char *const PROBE_SCRIPT = R"ps1(
$ErrorActionPreference = 'Stop'
Add-Type -AssemblyName UIAutomationClient
Add-Type -AssemblyName UIAutomationTypes
Add-Type -AssemblyName WindowsBase
$auto = [System.Windows.Automation.AutomationElement]
$cache = New-Object System.Windows.Automation.CacheRequest
$cache.Add($auto::BoundingRectangleProperty)
$cache.Add($auto::IsOffscreenProperty)
$cache.TreeScope = [System.Windows.Automation.TreeScope]::Element
$children = [System.Windows.Automation.TreeScope]::Children
$all = [System.Windows.Automation.Condition]::TrueCondition
$in = [Console]::In
while ($null -ne ($line = $in.ReadLine())) {
    $id = 0
    $found = New-Object System.Collections.ArrayList
    try {
        $request = $line | ConvertFrom-Json
        $id = [long]$request.id
        $point = New-Object System.Windows.Point([double]$request.x, [double]$request.y)
        $clock = [System.Diagnostics.Stopwatch]::StartNew()
        $element = $auto::FromHandle([IntPtr][long]$request.hwnd)
        $depth = 0
        while ($null -ne $element -and $depth -lt 24 -and $clock.ElapsedMilliseconds -lt 250) {
            $box = $element.Current.BoundingRectangle
            if ($box.IsEmpty -or -not $box.Contains($point)) { break }
            if ($box.Width -ge 4 -and $box.Height -ge 4) {
                [void]$found.Add(@([int][math]::Round($box.X), [int][math]::Round($box.Y),
                                   [int][math]::Round($box.Width), [int][math]::Round($box.Height)))
            }
            $cache.Push()
            try { $list = $element.FindAll($children, $all) } finally { $cache.Pop() }
            $best = $null
            $bestArea = [double]::MaxValue
            $count = 0
            foreach ($child in $list) {
                if ($count -ge 250 -or $clock.ElapsedMilliseconds -ge 250) { break }
                $count++
                $childBox = $child.Cached.BoundingRectangle
                if ($child.Cached.IsOffscreen -or $childBox.IsEmpty -or -not $childBox.Contains($point)) { continue }
                if ($childBox.Width -lt 4 -or $childBox.Height -lt 4) { continue }
                $area = $childBox.Width * $childBox.Height
                if ($area -lt $bestArea) { $best = $child; $bestArea = $area }
            }
            $element = $best
            $depth++
        }
    } catch {
        $found = New-Object System.Collections.ArrayList
    }
    $answer = @{ id = $id; rects = @($found) } | ConvertTo-Json -Compress -Depth 4
    [Console]::Out.WriteLine($answer)
    [Console]::Out.Flush()
}
)ps1";

} // namespace

ElementSnapper::Options windows_uia_probe_options() {
    // The fallback covers an environment without SystemRoot; the full path built from it avoids a
    // search through PATH.
    QString root = qEnvironmentVariable("SystemRoot");
    if (root.isEmpty())
        root = QStringLiteral("C:\\Windows");
    ElementSnapper::Options options;
    options.program = QDir(root).filePath(QStringLiteral("System32/WindowsPowerShell/v1.0/powershell.exe"));
    // The byte count is twice size(), since each UTF-16 unit takes two bytes: the letter A becomes
    // 41 00 in hexadecimal on little-endian Windows.
    const QString script = QString::fromUtf8(PROBE_SCRIPT);
    // -EncodedCommand takes the script's UTF-16LE text in Base64.
    const QByteArray utf16(reinterpret_cast<const char *>(script.utf16()), script.size() * 2);
    // -NoProfile keeps profile scripts from running and writing into the answers, and
    // -NonInteractive rules out prompts. The encoded script must directly follow -EncodedCommand,
    // which takes it as its value.
    options.arguments = {QStringLiteral("-NoLogo"),         QStringLiteral("-NoProfile"),
                         QStringLiteral("-NonInteractive"), QStringLiteral("-Mta"),
                         QStringLiteral("-EncodedCommand"), QString::fromLatin1(utf16.toBase64())};
    return options;
}

} // namespace lintor
