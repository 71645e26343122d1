<!doctype html>
<html><head><meta charset="utf-8"><title>pupil</title></head>
<body>
<h2 id="name"><TMPL_VAR USER_NAME ESCAPE=HTML></h2>
<p>Login: <span id="login"><TMPL_VAR USER_INFO ESCAPE=HTML></span></p>
<TMPL_IF USER_SCHOOL_TYPE><p>School: <TMPL_VAR USER_SCHOOL ESCAPE=HTML></p></TMPL_IF>
<TMPL_IF USER_CLASS_TYPE><p>Class: <TMPL_VAR USER_CLASS ESCAPE=HTML></p></TMPL_IF>
<p>Order type <TMPL_VAR USER_ORDER>, units <TMPL_VAR USER_LEAF> of <TMPL_VAR USER_TREE></p>
</body></html>
