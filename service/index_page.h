// The page served at "/": an input area, the three fix-up switches, Send, and the annotated text
// with the count of empty readings and Copy; a failed send alerts and clears the output. One line
// of plain ASCII HTML.
#ifndef TAVEL_INDEX_PAGE_H_
#define TAVEL_INDEX_PAGE_H_

#include <string_view>

namespace Tavel {

// The pieces end in blanks so that together they stay one line.
inline constexpr std::string_view IndexPage =
    R"page(<!DOCTYPE html> <html> <head> <meta charset="utf-8"> )page"
    R"page(<meta name="viewport" content="width=device-width, initial-scale=1"> )page"
    R"page(<title>Tavel Service</title> )page"
    R"page(<style> * { box-sizing: border-box; } .button { float: right; } )page"
    R"page(.column { float: left; width: 50%; padding: 10px; } )page"
    R"page(/* Clear floats after the columns */ .row:after { content: ""; display: table; clear: both; } )page"
    R"page(/* Responsive layout - makes the two columns stack on top of each other instead of next to each other */ )page"
    R"page(@media screen and (max-width: 600px) { .column { width: 100%; } } )page"
    R"page(textarea { min-height: 300px; width: 100%; } </style> )page"
    R"page(<script> function fail(message) { document.getElementById("output").value = ""; )page"
    R"page(document.getElementById("count").textContent = "N/A"; alert(message); } )page"
    R"page(function send() { var data = { )page"
    R"page(Prefix: document.getElementById("prefix").checked, )page"
    R"page(Postfix: document.getElementById("postfix").checked, )page"
    R"page(Lyric: document.getElementById("lyric").checked, )page"
    R"page(Text: document.getElementById("input").value.trim() }; )page"
    R"page(var xhr = new XMLHttpRequest(); xhr.open("POST", "/convert", true); )page"
    R"page(xhr.setRequestHeader("Content-Type", "application/json;charset=UTF-8"); )page"
    R"page(xhr.onreadystatechange = function () { if (xhr.readyState !== 4) return; )page"
    R"page(if (xhr.status === 0) { fail("Error: no reply from the server"); return; } )page"
    R"page(if (xhr.status === 413) { fail("Error: the text is too long"); return; } )page"
    R"page(if (xhr.status !== 200) { fail("Error: status " + xhr.status); return; } )page"
    R"page(var json; try { json = JSON.parse(xhr.responseText); } )page"
    R"page(catch (e) { fail("Invalid response from server"); return; } )page"
    R"page(if (json.Code >= 0) { document.getElementById("output").value = json.Text; )page"
    R"page(document.getElementById("count").textContent = json.Code; } )page"
    R"page(else { fail("Error: " + json.Code); } }; xhr.send(JSON.stringify(data)); } )page"
    R"page(function copy() { var output = document.getElementById("output"); output.select(); )page"
    R"page(document.execCommand("copy"); } </script> </head> )page"
    R"page(<body> <h1>Tavel Service</h1> <hr> <div class="row"> <div class="column"> )page"
    R"page(<textarea id="input" placeholder="Input text here..."></textarea> )page"
    R"page(<p>Prefix <input type="checkbox" id="prefix" checked> )page"
    R"page(Postfix <input type="checkbox" id="postfix" checked> )page"
    R"page(Lyric <input type="checkbox" id="lyric" checked> )page"
    R"page(<button class="button" onclick="send()">Send</button></p> </div> )page"
    R"page(<div class="column"> <textarea id="output" placeholder="Output text here!" readonly></textarea> )page"
    R"page(<p>Missing Count: <span id="count">N/A</span> )page"
    R"page(<button class="button" onclick="copy()">Copy</button></p> </div> </div> </body> </html>)page";

}  // namespace Tavel

#endif  // TAVEL_INDEX_PAGE_H_
