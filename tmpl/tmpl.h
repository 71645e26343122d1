#pragma once
// The template engine of the pages: tmpl::template_file with its variables, rows and loops,
// and the errors it throws.
#include "tmpl/exceptions.h"
#include "tmpl/template_file.h"
#include "tmpl/values.h"
