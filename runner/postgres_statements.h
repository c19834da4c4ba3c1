// Cutting an SQL text into the statements a PostgreSQL run sends one by one,
// as psql cuts what it reads:
//
//  1. A statement ends at a ';' outside quoted texts and comments: '...'
//     (a doubled quote inside), E'...' (a backslash escapes the next
//     character too), "..." identifiers, dollar-quoted $tag$...$tag$ texts,
//     -- comments to the line's end and /* */ comments, which nest.
//  2. The body of a CREATE FUNCTION or CREATE PROCEDURE written in SQL
//     between BEGIN ATOMIC and END holds statements of its own: a ';'
//     inside it (counting CASE ... END blocks within) does not end the
//     statement.
//  3. Each piece keeps its closing ';'; pieces that hold nothing but white
//     space, comments and ';' are left out, so is what follows the last
//     statement when it holds none. An unterminated quote or comment runs
//     to the text's end, where the server reports it.
#pragma once

#include <string_view>
#include <vector>

namespace ledgrix {

std::vector<std::string_view> postgresStatements(std::string_view text);

}  // namespace ledgrix
