;;; test.el --- Emacs with eglot and the Kelv recipe from editors/emacs  -*- lexical-binding: t -*-
;; Opens a file with non-ASCII text and two errors, waits for the diagnostics flymake shows,
;; and asks a hover.  Run by scripts/editor-tests as `emacs --batch -Q -l THIS', with lsp-kelv
;; on PATH and KELV_ROOT set to the repository.

(require 'package)
;; -Q leaves out the site directories; Debian's elpa-eglot lives there.
(add-to-list 'package-directory-list "/usr/share/emacs/site-lisp/elpa")
(package-initialize)

(defvar kelv-test-failures nil)

(defun kelv-test-check (what actual expected)
  (unless (equal actual expected)
    (push (format "%s:\n  expected %S\n  actual   %S" what expected actual) kelv-test-failures)))

(defun kelv-test-wait (predicate seconds)
  "Process events until PREDICATE holds or SECONDS pass; the value of PREDICATE."
  (let ((deadline (+ (float-time) seconds)) value)
    (while (and (not (setq value (funcall predicate))) (< (float-time) deadline))
      (accept-process-output nil 0.05))
    value))

(defun kelv-test-position-of (line text)
  "Buffer position of the first TEXT on LINE (1-based)."
  (save-excursion
    (goto-char (point-min))
    (forward-line (1- line))
    (search-forward text (line-end-position))
    (match-beginning 0)))

(defun kelv-test-run ()
  (let ((root (getenv "KELV_ROOT")))
    (load (expand-file-name "editors/emacs/kelv-eglot.el" root) nil t)
    (find-file (expand-file-name "tests/editors/fixtures/staff.kelv" root))
    (kelv-test-check "major mode" major-mode 'kelv-mode)
    ;; eglot-ensure starts the server once the command loop runs, which batch mode lacks.
    (unless (eglot-current-server) (apply #'eglot (eglot--guess-contact)))
    (unless (kelv-test-wait (lambda () (>= (length (flymake-diagnostics)) 2)) 15)
      (flymake-start)
      (kelv-test-wait (lambda () (>= (length (flymake-diagnostics)) 2)) 5))
    (let ((diagnostics (sort (mapcar (lambda (d) (list (flymake-diagnostic-beg d) (flymake-diagnostic-end d)
                                                       (flymake-diagnostic-text d)))
                                     (flymake-diagnostics))
                             (lambda (a b) (< (car a) (car b)))))
          (type-at (kelv-test-position-of 2 "integer"))
          (tuple-at (kelv-test-position-of 3 "(李")))
      (kelv-test-check "diagnostics" diagnostics
                       `((,type-at ,(+ type-at 7) "lsp-kelv: expected type annotation, got 'integer'")
                         ;; eglot shows a check's code beside the source
                         (,tuple-at ,(1+ tuple-at) "lsp-kelv [tuple-count]: tuple has 3 values but schema has 4 fields"))))
    (goto-char (kelv-test-position-of 3 "32"))
    (let ((hover (jsonrpc-request (eglot-current-server) :textDocument/hover
                                  (eglot--TextDocumentPositionParams))))
      (kelv-test-check "hover" (plist-get (plist-get hover :contents) :value)
                       "`int | $[1].age`\n\n**Number** `32`"))
    ;; lsp-kelv ends as soon as it has answered shutdown, so eglot's exit notification that
    ;; follows finds no process; that is no failure.
    (ignore-errors (eglot-shutdown (eglot-current-server)))))

(condition-case err
    (kelv-test-run)
  (error (push (format "error: %S" err) kelv-test-failures)))
(if kelv-test-failures
    (progn (princ (format "emacs test failed:\n%s\n" (mapconcat #'identity (reverse kelv-test-failures) "\n"))
                  #'external-debugging-output)
           (kill-emacs 1))
  (princ "emacs: diagnostics and hover as expected\n")
  (kill-emacs 0))
