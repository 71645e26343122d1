<!doctype html>
<html><head><meta charset="utf-8"><title>load error</title></head>
<body>
<h2 id="failed-url"><TMPL_VAR FAILED_URL ESCAPE=HTML></h2>
<p id="error"><TMPL_VAR ERROR_CODE>: <TMPL_VAR ERROR_TEXT ESCAPE=HTML></p>
</body></html>
