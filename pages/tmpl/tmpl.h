#pragma once
// The template engine of the pages: tmpl::template_file with its variables, rows and loops,
// and the errors it throws.
#include "pages/tmpl/exceptions.h"
#include "pages/tmpl/template_file.h"
#include "pages/tmpl/values.h"
