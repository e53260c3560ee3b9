-- Kelv files in Neovim (0.7 and later): put this in your init.lua, or `dofile` it from there.
-- It starts one lsp-kelv language server for all *.kelv buffers. Set `kelv_server` to the
-- full path of lsp-kelv if it is not on PATH.
local kelv_server = 'lsp-kelv'

vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
  pattern = '*.kelv',
  command = 'setfiletype kelv',
})

local capabilities = vim.lsp.protocol.make_client_capabilities()
capabilities.general = capabilities.general or {}
capabilities.general.positionEncodings = { 'utf-8' }

local client_id
vim.api.nvim_create_autocmd('FileType', {
  pattern = 'kelv',
  callback = function(args)
    local config = {
      name = 'lsp-kelv',
      cmd = { kelv_server },
      root_dir = vim.fn.getcwd(),
      -- Columns in bytes, as Neovim counts them. Neovim before 0.9 neither says so nor reads
      -- the server's answer, and takes columns as UTF-16 units unless told.
      capabilities = capabilities,
      offset_encoding = 'utf-8',
    }
    if vim.lsp.start then
      vim.lsp.start(config, { bufnr = args.buf })
      return
    end
    if client_id == nil or vim.lsp.get_client_by_id(client_id) == nil then
      client_id = vim.lsp.start_client(config)
    end
    if client_id ~= nil then
      vim.lsp.buf_attach_client(args.buf, client_id)
    end
  end,
})
