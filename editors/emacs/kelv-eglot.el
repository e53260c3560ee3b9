;;; kelv-eglot.el --- Kelv files in Emacs through eglot and lsp-kelv  -*- lexical-binding: t -*-

;; Put this in your init file, or `load' it from there.  It needs eglot (built into Emacs 29;
;; Debian's `elpa-eglot' for older Emacs) and lsp-kelv on PATH, or set `kelv-server-program'.
;; Then M-x eglot in a .kelv buffer, or keep the `eglot-ensure' hook below.

(require 'eglot)

(defvar kelv-server-program "lsp-kelv"
  "The lsp-kelv executable: a name found on PATH, or a full path.")

(defvar kelv-mode-syntax-table
  (let ((table (make-syntax-table)))
    ;; Block comments /* ... */; quoted strings with backslash escapes.
    (modify-syntax-entry ?/ ". 14" table)
    (modify-syntax-entry ?* ". 23" table)
    (modify-syntax-entry ?\" "\"" table)
    (modify-syntax-entry ?\\ "\\" table)
    table))

(defvar kelv-font-lock-keywords
  '(("@\\(int\\|float\\|str\\|bool\\)\\_>" 1 font-lock-type-face)
    ("\\_<\\(true\\|false\\)\\_>" . font-lock-constant-face)))

(define-derived-mode kelv-mode prog-mode "Kelv"
  "Major mode for Kelv, a compact schema-first notation for structured data."
  (setq-local comment-start "/* ")
  (setq-local comment-end " */")
  (setq-local font-lock-defaults '(kelv-font-lock-keywords)))

(add-to-list 'auto-mode-alist '("\\.kelv\\'" . kelv-mode))
(add-to-list 'eglot-server-programs `(kelv-mode . (,kelv-server-program)))
(add-hook 'kelv-mode-hook #'eglot-ensure)

;; lsp-kelv counts columns in bytes.  Ask for that by name, and make an eglot that predates
;; position-encoding negotiation (before 1.12) count columns in bytes too: it otherwise takes
;; them as UTF-16 units, which are off on lines with non-ASCII text.
(cl-defmethod eglot-client-capabilities :around ((_server eglot-lsp-server))
  (let ((capabilities (cl-call-next-method)))
    (if (and (derived-mode-p 'kelv-mode) (not (fboundp 'eglot-utf-8-linepos)))
        (plist-put capabilities :general '(:positionEncodings ["utf-8"]))
      capabilities)))

(defun kelv--byte-column ()
  "The column of point in bytes since the start of its line."
  (- (position-bytes (point)) (position-bytes (line-beginning-position))))

(defun kelv--move-to-byte-column (column)
  "Move point to byte COLUMN of its line, or to the line's end."
  (let ((target (byte-to-position (+ (position-bytes (line-beginning-position)) column))))
    (goto-char (min (or target (line-end-position)) (line-end-position)))))

(unless (fboundp 'eglot-utf-8-linepos)
  (add-hook 'kelv-mode-hook
            (lambda ()
              (setq-local eglot-current-column-function #'kelv--byte-column)
              (setq-local eglot-move-to-column-function #'kelv--move-to-byte-column))))

(provide 'kelv-eglot)
;;; kelv-eglot.el ends here
