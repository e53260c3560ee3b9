-- Headless Neovim with the Kelv recipe from editors/neovim: opens a file with non-ASCII text and
-- two errors, waits for the diagnostics, asks a hover and formats, and checks what Neovim shows.
-- Run by scripts/editor-tests as `nvim --headless --clean -c 'luafile THIS'`, with lsp-kelv on
-- PATH and KELV_ROOT set to the repository.
local root = os.getenv('KELV_ROOT')
local failures = {}

local function check(what, actual, expected)
  if not vim.deep_equal(actual, expected) then
    table.insert(failures, string.format('%s:\n  expected %s\n  actual   %s', what, vim.inspect(expected), vim.inspect(actual)))
  end
end

local function run()
  dofile(root .. '/editors/neovim/kelv.lua')
  local fixture = root .. '/tests/editors/fixtures/staff.kelv'
  vim.cmd('edit ' .. vim.fn.fnameescape(fixture))
  local buf = vim.api.nvim_get_current_buf()
  check('filetype', vim.bo[buf].filetype, 'kelv')

  local got = vim.wait(15000, function() return #vim.diagnostic.get(buf) >= 2 end, 50)
  if not got then error('no diagnostics within 15 s; the server did not start or did not publish') end

  -- Neovim's columns are bytes: the expected ones are where the faulty tokens stand in the line.
  local lines = vim.api.nvim_buf_get_lines(buf, 0, -1, false)
  local type_col = lines[2]:find('integer', 1, true) - 1
  local tuple_col = lines[3]:find('(李', 1, true) - 1
  local diagnostics = vim.diagnostic.get(buf)
  table.sort(diagnostics, function(a, b) return a.lnum < b.lnum end)
  check('diagnostic count', #diagnostics, 2)
  check('type diagnostic', diagnostics[1] and { diagnostics[1].message, diagnostics[1].lnum, diagnostics[1].col, diagnostics[1].end_col },
    { "expected type annotation, got 'integer'", 1, type_col, type_col + #'integer' })
  check('count diagnostic', diagnostics[2] and { diagnostics[2].message, diagnostics[2].lnum, diagnostics[2].col, diagnostics[2].end_col },
    { 'tuple has 3 values but schema has 4 fields', 2, tuple_col, tuple_col + 1 })

  -- Hover on the 32 that follows three three-byte characters.
  vim.api.nvim_win_set_cursor(0, { 3, lines[3]:find('32', 1, true) - 1 })
  local params = vim.lsp.util.make_position_params()
  local replies = vim.lsp.buf_request_sync(buf, 'textDocument/hover', params, 5000)
  local hover
  for _, reply in pairs(replies or {}) do
    if reply.result then hover = reply.result.contents.value end
  end
  check('hover', hover, '`int | $[1].age`\n\n**Number** `32`')

  -- Formatting gives what the command line gives.
  if vim.lsp.buf.format then
    vim.lsp.buf.format({ timeout_ms = 5000 })
  else
    vim.lsp.buf.formatting_sync(nil, 5000)
  end
  local expected = vim.fn.system({ 'lsp-kelv', '--format' }, table.concat(lines, '\n') .. '\n')
  local formatted = table.concat(vim.api.nvim_buf_get_lines(buf, 0, -1, false), '\n') .. '\n'
  check('formatted buffer', formatted, expected)
  check('formatting changed the layout', formatted ~= table.concat(lines, '\n') .. '\n', true)
end

local ok, err = pcall(run)
if not ok then table.insert(failures, 'error: ' .. tostring(err)) end
if #failures == 0 then
  io.stdout:write('neovim: diagnostics, hover and formatting as expected\n')
  vim.cmd('qall!')
else
  io.stderr:write('neovim test failed:\n' .. table.concat(failures, '\n') .. '\n')
  vim.cmd('cquit 1')
end
