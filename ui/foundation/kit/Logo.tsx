import './kit.css';

/** The product badge; the same artwork as /favicon.svg. Decorative. */
export function Logo({ size = 32, className }: { size?: number; className?: string }) {
  return (
    <svg
      className={`q-logo${className ? ` ${className}` : ''}`}
      width={size}
      height={size}
      viewBox="0 0 64 64"
      aria-hidden="true"
      focusable="false"
    >
      <rect width="64" height="64" rx="14" fill="#1f3fd1" />
      <path d="M44 12 22 34l-3 11 11-3 22-22a5.66 5.66 0 0 0-8-8Z" fill="#fff" />
      <path d="m22 34 8 8" stroke="#1f3fd1" strokeWidth="2.5" strokeLinecap="round" />
      <path d="M14 52c6-4 10 3 16-1s9-3 12 0 6 2 8 0" fill="none" stroke="#ff7a59" strokeWidth="4" strokeLinecap="round" />
    </svg>
  );
}
