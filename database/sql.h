#pragma once
// The sql wrapper over SQLite in one include: databases and transactions, tables and views,
// records and record sets, fields and values.
#include "database/sql_base.h"
#include "database/sql_database.h"
#include "database/sql_field.h"
#include "database/sql_record.h"
#include "database/sql_table.h"
#include "database/sql_value.h"
